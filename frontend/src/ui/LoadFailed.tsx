import { useTranslation } from "react-i18next";

import { errorText } from "../runtime";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

// What a list shows when its query failed: `title`, the query's error and
// a retry of the query.
export function LoadFailed({ title, query }: { title: string; query: { error: unknown; refetch: () => unknown } }) {
  const { t } = useTranslation();
  return (
    <EmptyState
      title={title}
      description={errorText(query.error)}
      action={<Button onClick={() => void query.refetch()}>{t("retry")}</Button>}
    />
  );
}
